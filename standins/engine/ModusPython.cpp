// python.exe: the engine as the configured interpreter sees it; the first
// argument is the script path.
extern const bool kPythonModus = true;
