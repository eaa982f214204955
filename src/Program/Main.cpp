// The Duskmere client program.
#include <cstdio>

#include "Exe/Exe.h"

int main(int argc, char** argv) {
    ExePlatformInstall();
    printf("Duskmere\n");
    return 0;
}
