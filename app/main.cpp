#include "app/Program.h"

int main() {
    app::RegisterResources();
    return app::ProgramEntry();
}
