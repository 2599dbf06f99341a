// SkarvlinVert.exe: the packaged engine program, started with flags alone.
extern const bool kPythonModus = false;
