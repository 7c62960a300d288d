// AddressSanitizer's defaults for the libFuzzer programs.
//
// A freed block waits in a quarantine before it is handed out again, so that
// a use after the free is still caught. With the default quarantine (256 MB)
// a fuzzer that runs thousands of inputs a second keeps allocating memory
// that is cold in the caches and new to the process: the extraction fuzzer
// spent a tenth of its time in page faults and filling fresh blocks, and its
// resident memory grew past 400 MB within a minute. One input of any target
// here frees far less than 16 MB, so a use after a free within an input is
// still caught; only a block freed many inputs earlier is not.

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
