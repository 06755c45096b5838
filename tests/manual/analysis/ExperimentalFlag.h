#pragma once

#include "manual/analysis/AlgorithmCatalog.h"

namespace kelmora::test
{
/** Turns the process-wide experimental-algorithms flag on or off for one test and restores it afterwards. */
class ExperimentalFlag
{
public:
    explicit ExperimentalFlag (bool on) : previous (manual::experimentalAlgorithmsEnabled())
    {
        manual::setExperimentalAlgorithms (on);
    }
    ~ExperimentalFlag() { manual::setExperimentalAlgorithms (previous); }

    ExperimentalFlag (const ExperimentalFlag&) = delete;
    ExperimentalFlag& operator= (const ExperimentalFlag&) = delete;

private:
    bool previous;
};
} // namespace kelmora::test
