// In the tests, a fault of the raw client's caller fails the running test.
#include <gtest/gtest.h>

#include "support/rawclient.h"

namespace hwtest {

void RawClientFault(const std::string& what) { ADD_FAILURE() << what; }

}  // namespace hwtest
