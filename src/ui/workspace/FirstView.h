#pragma once

#include "manual/document/ManualDocument.h"
#include "ui/roll/ViewRange.h"

#include <vector>

namespace kelmora::ui
{
/**
    The view a new take opens on: twelve seconds from just before its first note (less
    when the take is shorter), and the pitch range where most of the singing in them
    lies, kept to one a roll of rollHeight pixels can show legibly. Pure; any thread.
*/
manual::ViewRange firstView (const std::vector<manual::ManualDocument::Note>& notes, double duration, int rollHeight);
} // namespace kelmora::ui
