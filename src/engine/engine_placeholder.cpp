// Placeholder until the engine facade lands; removed at merge.
#include <stdexcept>

#include "engine/engine.h"

namespace veq {

IEnginePtr CreateEngine(IRuleStoragePtr, bool) { throw std::logic_error("placeholder"); }

}  // namespace veq
