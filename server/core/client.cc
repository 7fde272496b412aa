#include "core/client.h"

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient;
int currentMaxClients;
