// The Duskmere client program.
#include <cstdio>

int main(int argc, char** argv) {
    printf("Duskmere\n");
    return 0;
}
