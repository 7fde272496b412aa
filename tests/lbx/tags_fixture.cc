#include "lbx/tags_fixture.h"

#include <cstdlib>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "extensions/lbx/lbxswap.h"
#include "windows/fonts/font.h"

namespace hwtest {

std::vector<ProxyEvent>& SentProxyEvents() {
  static std::vector<ProxyEvent> events;
  return events;
}

void LbxTagsFixture::SetUp() {
  ScreenFixture::SetUp();
  LbxEventCode = kEventCode;
  LbxReqCode = kReqCode;
  proxyList = nullptr;
  for (int i = 0; i < MAXCLIENTS; i++) lbxClients[i] = nullptr;
  SentProxyEvents().clear();
  LbxDixInit();
}

void LbxTagsFixture::TearDown() {
  // The clients go first, and the proxies' records with them: tags freed
  // afterwards tell no one.
  proxyList = nullptr;
  for (int i = 0; i < MAXCLIENTS; i++) lbxClients[i] = nullptr;
  ScreenFixture::TearDown();
  FreeFonts();
  LbxResetTags();
  for (LbxClientPtr record : records_) std::free(record);
  for (LbxProxyPtr proxy : proxies_) std::free(proxy);
  records_.clear();
  proxies_.clear();
  proxyList = nullptr;
  for (int i = 0; i < MAXCLIENTS; i++) lbxClients[i] = nullptr;
  SentProxyEvents().clear();
}

LbxProxyPtr LbxTagsFixture::NewProxy(int pid, char byteOrder) {
  auto* proxy = static_cast<LbxProxyPtr>(std::calloc(1, sizeof(LbxProxyRecord)));
  proxy->pid = pid;
  proxy->uid = static_cast<uint32_t>(pid);
  proxy->next = proxyList;
  proxyList = proxy;
  proxies_.push_back(proxy);
  Behind(proxy, 0, byteOrder);
  return proxy;
}

ClientPtr LbxTagsFixture::Behind(LbxProxyPtr proxy, uint32_t id, char byteOrder) {
  ClientPtr client = NewClient(byteOrder);
  auto* record = static_cast<LbxClientPtr>(std::calloc(1, sizeof(LbxClientRecord)));
  record->id = id;
  record->client = client;
  record->proxy = proxy;
  proxy->lbxClients[id] = record;
  proxy->numClients++;
  proxy->maxIndex = std::max<int>(proxy->maxIndex, static_cast<int>(id));
  lbxClients[client->index] = record;
  records_.push_back(record);
  return client;
}

int LbxTagsFixture::Run(ClientPtr client, int (*handler)(ClientPtr), const std::vector<uint8_t>& request) {
  lastRequest.assign((request.size() + 3) / 4, 0);
  std::memcpy(lastRequest.data(), request.data(), request.size());
  client->requestBuffer = reinterpret_cast<uint8_t*>(lastRequest.data());
  client->requestLength = static_cast<uint32_t>(lastRequest.size());
  client->sequence++;
  // A swapped client's request reaches its handler swapped, as the
  // extension's swapped dispatcher leaves it.
  int result = client->swapped ? LbxSwapRequest(client->requestBuffer, uint64_t{client->requestLength} << 2) : Success;
  if (result == Success) result = handler(client);
  if (result != Success) SendErrorToClient(client, request[0], request[1], client->errorValue, result);
  client->requestBuffer = nullptr;
  return result;
}

std::vector<ProxyEvent> LbxTagsFixture::TakeEvents() { return std::exchange(SentProxyEvents(), {}); }

}  // namespace hwtest
