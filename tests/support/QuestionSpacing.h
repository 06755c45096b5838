#pragma once

#include "manual/analysis/WorkMeter.h"

#include <cstdint>
#include <string>

namespace kelmora::test
{
/**
    How much work a job does between two of its progress questions, counted by its stages
    (samples, frames, notes; see WorkMeter) instead of timed: a cancel lands at the next
    question, so the widest stretch of work between two questions is how late it can land,
    whatever else the machine runs. Made on the thread that runs the job (it installs a meter
    there for its lifetime); the progress callback calls asked(), and ended() follows the
    job's return, when the work after the last question is a stretch too.
*/
class QuestionSpacing
{
public:
    QuestionSpacing();

    /** A question, reporting `fraction`: ends the stretch of work since the one before. */
    void asked (float fraction);

    /** The job has returned: the work since the last question ends a stretch too. */
    void ended();

    /** The widest stretch of one kind of work, and the question that ended it (0: the return). */
    struct Widest
    {
        std::int64_t amount = 0;
        int question = 0;
        float fraction = 0.0f;
    };
    Widest samples, frames, notes;

    int questions = 0;
    const manual::WorkMeter& total() const { return meter; }

    /** The work done since the last question (all of it before the first). */
    manual::WorkMeter sinceLastQuestion() const;

    /** "65536 samples (before question 12, at 0.05), ..." for the failure messages. */
    std::string describe() const;

private:
    manual::WorkMeter meter, atLastQuestion;
    manual::WorkMeter::Installed installed { meter };

    void endStretch (int question, float fraction);
};
} // namespace kelmora::test
