/*
 * Hands the command line to RunTessalineGUI and returns its result as exit status.
 */
#include "gui/startup/program.h"

int main(int argc, char** argv) { return veq::RunTessalineGUI(argc, argv); }
