/*
 * Turns a running work meter into stretches by subtracting the snapshot taken at the previous
 * question. Each question, and finally the job's return, closes a stretch and moves the snapshot
 * forward. The three kinds of work keep separate maxima, which may come from different questions.
 */
#include "support/QuestionSpacing.h"

#include <sstream>
#include <utility>

namespace kelmora::test
{
QuestionSpacing::QuestionSpacing() = default;

void QuestionSpacing::asked (float fraction)
{
    // Incremented first, so questions count from 1 and 0 stays free to mark the stretch that ends
    // with the return.
    endStretch (++questions, fraction);
}

void QuestionSpacing::ended()
{
    endStretch (0, 1.0f);
}

manual::WorkMeter QuestionSpacing::sinceLastQuestion() const
{
    return { meter.samples - atLastQuestion.samples, meter.frames - atLastQuestion.frames,
             meter.notes - atLastQuestion.notes };
}

void QuestionSpacing::endStretch (int question, float fraction)
{
    const auto stretch = sinceLastQuestion();
    for (const auto& [amount, widest] : { std::pair { stretch.samples, &samples }, std::pair { stretch.frames, &frames },
                                          std::pair { stretch.notes, &notes } })
        if (amount > widest->amount)
            *widest = { amount, question, fraction };
    atLastQuestion = meter;
}

std::string QuestionSpacing::describe() const
{
    std::ostringstream text;
    const auto part = [&] (const char* what, const Widest& widest)
    {
        text << widest.amount << ' ' << what << " (";
        if (widest.question > 0)
            text << "before question " << widest.question << ", at " << widest.fraction;
        else
            text << "after the last question";
        text << ')';
    };
    text << questions << " questions; the widest stretches: ";
    part ("samples", samples);
    text << ", ";
    part ("frames", frames);
    text << ", ";
    part ("notes", notes);
    text << "; in all " << meter.samples << " samples, " << meter.frames << " frames, " << meter.notes << " notes";
    return text.str();
}
} // namespace kelmora::test
