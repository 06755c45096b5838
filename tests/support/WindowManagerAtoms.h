#pragma once

namespace kelmora::test
{
/**
    A bare virtual display has no window manager, so the window-manager atoms JUCE looks up
    (without creating them) do not exist, and its new windows fail with BadAtom. Creates them,
    once per program, on a connection held open for the rest of the run (a server that resets
    forgets its atoms when its last client leaves). Call it before anything in the program
    opens JUCE's own connection, which reads the atoms once. Nothing without a display.
*/
void createWindowManagerAtoms();
} // namespace kelmora::test
