#include "manual/AlgorithmCatalog.h"
#include <atomic>
namespace kelmora::manual { namespace { std::atomic<bool> experimental { false }; } void setExperimentalAlgorithms (bool on) { experimental.store (on); } }
