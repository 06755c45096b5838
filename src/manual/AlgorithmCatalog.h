#pragma once
// placeholder replaced by the catalog implementation
namespace kelmora::manual { void setExperimentalAlgorithms (bool on); }
