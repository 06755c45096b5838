# Sources that the batched (unity) build compiles on their own: each shares a
# file-local name (a constant, a helper, a fixture) with another source of its
# target, and two such sources in one batch would not compile. A new source that
# clashes in a batch goes here too (or gets a name of its own).

set(TALLOWMERE_SOLO_CORE_SOURCES
    ${CMAKE_SOURCE_DIR}/src/manual/analysis/PitchAnalysis.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/analysis/PolyphonicAnalysis.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/analysis/SourceClassification.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/analysis/UnvoicedAnalysis.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/render/ManualPlayback.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/render/SegmentRenderer.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/render/ShapeCurves.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/render/SoloMelodyRenderer.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/render/StretchAlong.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/render/TakeTimeMap.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/session/ManualSessionArchive.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/session/ManualSessionImport.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/session/RenderJob.cpp
    ${CMAKE_SOURCE_DIR}/src/manual/session/TempoText.cpp
    ${CMAKE_SOURCE_DIR}/src/processor/PluginProcessorCallback.cpp
    ${CMAKE_SOURCE_DIR}/src/stretch/PhaseLockedVocoder.cpp)

set(TALLOWMERE_SOLO_UI_SOURCES
    ${CMAKE_SOURCE_DIR}/src/ui/controls/CircularAnalyser.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/controls/Dial3DRenderer.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/main/ControlStates.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollCommands.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollKeys.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollMenu.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollPaint.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollPanels.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollPointer.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/ManualRollView.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/NoteBodies.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/PitchCurves.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/RadialModelBuilder.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/roll/RollTexts.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/theme/KelmoraLookAndFeel.cpp)

# The allocation counters replace the C allocation functions, and the X11 headers of
# the desktop mouse define macros (None, Bool) that no other source may see.
set(TALLOWMERE_SOLO_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/dsp/LiveSplicePitchShifterTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/EngineEventAnalysisTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/KeyFinderTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/NoteSegmentationTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/PitchAnalysisTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/PolyphonicAnalysisTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/SourceClassificationMeasurementTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/SourceClassificationTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/TempoMapTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/analysis/UnvoicedAnalysisTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/document/ManualDocumentBoundariesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/document/ManualDocumentPitchEditsTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/document/ManualDocumentRoundTripTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/document/ManualDocumentTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/document/ManualDocumentTimingTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/document/ManualDocumentUndoTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/ManualPlaybackTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/SegmentRendererTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/ShapeCurvesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/SoloMelodyRendererTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/SoloMelodyTimePassTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/StretchAlongTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/render/WavExportTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/BackgroundJobTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/BindChecksTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/EngineChoiceTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/ImportOverATakeTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/ManualSessionArchiveTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/ManualSessionPumpTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/RenderFailureTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/manual/session/TrackScanTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/ara/RegionPlaybackTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/ara/RegionWaitTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/AllocationGuard.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/DesktopMouse.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/SyntheticVoiceTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/ControlStatesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/EditorHostDocumentTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/MainViewFrameTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/MainViewScreenshotTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/main/TempoNoticeTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/radial/RadialTargetTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/ManualRollKeysTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/ManualRollMenuScreenshotTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/ManualRollPointerTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/ManualRollRenderedEditTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/ManualViewPainterTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/ManualViewScreenshotTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/NoteBodiesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/PitchCurvesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/roll/RadialMenuRenderedEditTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/theme/ThemeGalleryTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/workspace/WorkspaceScanTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/workspace/WorkspaceScreenshotTest.cpp)

# The benchmarks' own fixtures and helpers share names across files.
set(TALLOWMERE_SOLO_BENCH_SOURCES
    ${CMAKE_SOURCE_DIR}/bench/dsp/PitchShifterBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/analysis/ClassificationEventsKeyBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/analysis/PitchAnalysisBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/render/ManualPlaybackBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/render/RenderEnginesBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/render/ShapeCurvesBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/render/SoloMelodyRendererBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/render/StretchAlongBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/manual/session/AudioImportBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/ui/main/MainViewTickBench.cpp
    ${CMAKE_SOURCE_DIR}/bench/ui/roll/ManualViewPainterBench.cpp)
