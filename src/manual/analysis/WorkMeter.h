#pragma once

#include <cstdint>
#include <functional>

// How much work a background job does between two of its progress questions: a
// cancel lands at the next question, so on a long take that work must stay small.
// The stages count what they handle as they go (samples, analysis frames, notes);
// a test installs a meter on the thread that runs the job and reads it at every
// question, which bounds the work between two questions without a clock.
namespace kelmora::manual
{
/** The work counted on one thread since its meter was installed. */
struct WorkMeter
{
    std::int64_t samples = 0; ///< audio samples decoded, digested, resampled, summed or rendered
    std::int64_t frames = 0;  ///< analysis frames measured, repaired, segmented, shaped or tuned
    std::int64_t notes = 0;   ///< notes weighed or scored

    /** The meter installed on the calling thread, or null (always, outside the tests). */
    static WorkMeter* ofThisThread() noexcept { return installed; }

    /** Installs a meter on the calling thread for its own lifetime. */
    class Installed
    {
    public:
        explicit Installed (WorkMeter& meter) noexcept : previous (installed) { installed = &meter; }
        ~Installed() { installed = previous; }
        Installed (const Installed&) = delete;
        Installed& operator= (const Installed&) = delete;

    private:
        WorkMeter* const previous;
    };

private:
    static inline thread_local WorkMeter* installed = nullptr;
};

/** A stage's hold on its thread's meter, looked up once: counting costs a test of a pointer. */
class WorkCount
{
public:
    WorkCount() noexcept : meter (WorkMeter::ofThisThread()) {}

    void samples (std::int64_t count) const noexcept
    {
        if (meter != nullptr)
            meter->samples += count;
    }
    void frames (std::int64_t count) const noexcept
    {
        if (meter != nullptr)
            meter->frames += count;
    }
    void notes (std::int64_t count) const noexcept
    {
        if (meter != nullptr)
            meter->notes += count;
    }

private:
    WorkMeter* const meter;
};

/**
    Paces a stage whose passes have no natural place to ask: each pass tells it the
    frames (or notes) it has handled, and keepGoing (when given) is asked each time
    another `perQuestion` of them have been handled, and by finish() for the rest.
    Once keepGoing has answered false, going() stays false and nothing more is
    asked; the passes then return.
*/
class WorkPace
{
public:
    enum class Unit
    {
        frames,
        notes
    };

    /** Holds keepGoing by reference: it must outlive the pace (a temporary is refused). */
    WorkPace (const std::function<bool()>& keepGoingToUse, Unit unitToCount, std::int64_t perQuestionToUse) noexcept
        : keepGoing (keepGoingToUse), unit (unitToCount), perQuestion (perQuestionToUse)
    {
    }
    WorkPace (std::function<bool()>&&, Unit, std::int64_t) = delete;

    /** Counts `count` more units handled and asks when their turn has come; false once stopped. */
    bool handled (std::int64_t count)
    {
        if (unit == Unit::frames)
            work.frames (count);
        else
            work.notes (count);
        sinceQuestion += count;
        return sinceQuestion < perQuestion ? stillGoing : ask();
    }

    /** Asks about the units handled since the last question, if any: the stage has done
        its work, and the next stage starts its own count. False once stopped. */
    bool finish() { return sinceQuestion == 0 ? stillGoing : ask(); }

    bool going() const noexcept { return stillGoing; }

private:
    bool ask()
    {
        if (stillGoing)
        {
            sinceQuestion = 0;
            stillGoing = ! keepGoing || keepGoing();
        }
        return stillGoing;
    }

    const std::function<bool()>& keepGoing;
    const WorkCount work;
    const Unit unit;
    const std::int64_t perQuestion;
    std::int64_t sinceQuestion = 0;
    bool stillGoing = true;
};
} // namespace kelmora::manual
