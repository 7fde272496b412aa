// The table of clients. It stands alone so that programs that bring their
// own client creation (the connection layer's tests) can still link the
// table.
#include "core/client.h"
#include "core/dispatch.h"

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient;
int currentMaxClients;
// What the last running client's leaving does (the command line sets it).
int dispatchExceptionAtReset = DE_RESET;

void MarkClientException(ClientPtr client) { client->closeException = -1; }
