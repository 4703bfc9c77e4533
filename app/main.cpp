/*
 * Hands the command line to PrinterApplication and exits with its result.
 */
#include "app/PrinterApplication.h"

int main(int argc, char* argv[]) { return PrinterApplication().run(argc, argv); }
