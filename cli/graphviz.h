#ifndef CLI_GRAPHVIZ_H
#define CLI_GRAPHVIZ_H

// Rendering DOT through Graphviz's `dot` program, which is a run-time tool of the command and not a
// build dependency: it is looked up on the PATH when it is needed.

#include <cstdio>
#include <functional>
#include <string>

// The path of the `dot` program found on the PATH (the first directory that holds an executable file
// of that name), or "" when there is none.
std::string findDotProgram();

// Runs `program -Tsvg` without a shell; writeDot writes the graph into a temporary file under TMPDIR
// (else /tmp) that is its standard input, its standard output comes back through a pipe and is
// written to `output` here, and its standard error is ours. dot's own writes thus never meet a full disk: a
// dot that cannot write exits 0 all the same. Returns true when it ran and exited with status 0, or when a
// write to `output` failed, with its errno in `writeErrno` (else 0); false with `message` saying what went
// wrong with dot or with the graph's temporary file (a write or a read that failed is never taken
// for the end of the picture).
bool renderSvg(const std::string &program, const std::function<void(FILE *)> &writeDot, FILE *output,
               std::string &message, int &writeErrno);

#endif
