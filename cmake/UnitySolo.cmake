# Sources that the batched (unity) build compiles on their own.
#
# Every other source shares a batch (Unity/unity_N_cxx.cxx) with its neighbours of
# the same target, and adding or removing one source moves the batch boundaries
# after it. File-local names (anonymous-namespace helpers, constants, fixtures)
# therefore have to differ between the sources of a target. When a source breaks
# a batch ("redefinition of", "conflicting declaration", "reference to ... is
# ambiguous", pointing into another file of the same batch): rename the helper, or
# put the file's helpers in a namespace named after the file (as the tests and
# benchmarks do: namespace kelmora::test::render_failure_test). Keep `using
# namespace` inside a namespace of the file's own: at file scope it reaches the
# later sources of the batch. -DTALLOWMERE_UNITY_BATCH_SIZE=0 puts each target in
# one batch and so shows every clash at once.
#
# List a source here only when it cannot share a batch at all, and say why.
# (CMake also compiles alone the sources that have compile definitions of their
# own: the archive and state tests, which find their fixtures through an absolute
# path; given to the whole target, that path would make every batch differ between
# checkouts and miss the shared compiler cache.)

set(TALLOWMERE_SOLO_CORE_SOURCES)

set(TALLOWMERE_SOLO_UI_SOURCES
    # Include the X11 headers (through the framework's own switch for them), whose macros
    # (None, Bool, Status, ...) would break the framework's headers in every later source
    # of a batch.
    ${CMAKE_SOURCE_DIR}/src/ui/main/QueuedWindowEvents.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/main/XErrorShield.cpp)

set(TALLOWMERE_SOLO_TEST_SOURCES
    # Defines malloc, free and operator new themselves. The compiler treats these
    # names as builtins and may fold the definitions into code of the same unit that
    # calls them; alone, they stay the replaced functions that every allocation goes
    # through. (It includes no framework header: alone it compiles in under a second.)
    ${CMAKE_SOURCE_DIR}/tests/support/AllocationGuard.cpp
    # Include the X11 headers, whose macros (None, Bool, Status, ...) would break
    # the framework's headers in every later source of a batch.
    ${CMAKE_SOURCE_DIR}/tests/support/StrictXErrors.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/WindowManagerAtoms.cpp
    # Include the X11 headers through the framework's own switch for them (as above).
    ${CMAKE_SOURCE_DIR}/tests/ui/main/HostWindowTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/QueuedWindowEventsTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/XErrorShieldTest.cpp)

set(TALLOWMERE_SOLO_BENCH_SOURCES)
