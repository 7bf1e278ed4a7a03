# MIDI input: RtMidi over the ALSA sequencer, included only by src/Platform/MIDI.
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
target_link_libraries(lumetra_core PRIVATE PkgConfig::RTMIDI)
