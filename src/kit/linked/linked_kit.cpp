#include "kit/linked/linked_kit.h"

#include "kit/kit_table.h"

namespace veq {

void BindLinkedKit() {
  TKitFunctions functions;
#define VEQ_KIT_LINK(name) functions.name = &::name;
  VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_LINK)
  VEQ_KIT_NETWORK_FUNCTIONS(VEQ_KIT_LINK)
#undef VEQ_KIT_LINK
  TKitTable::BindNetFilter(functions);
  TKitTable::BindNetwork(functions);
}

}  // namespace veq
