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

// Runs `program -Tsvg` without a shell; writeDot writes the graph into its standard input, its
// standard output is `outputFd` and its standard error is ours. Returns true when it ran and exited
// with status 0; else false with `message` saying what went wrong.
bool renderSvg(const std::string &program, const std::function<void(FILE *)> &writeDot, int outputFd,
               std::string &message);

#endif
