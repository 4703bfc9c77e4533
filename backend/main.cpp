#include "backend/Backend.h"

int main(int argc, char* argv[]) { return backendMain(argc, argv); }
