// korvala-widgets: the widget extension's entry point and its host layer.
#include <iostream>
#include <string>
#include <vector>

#include "korvala/ui/app/CoreLogging.hpp"
#include "korvala/widget/WidgetHost.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Standard output carries the answers; the core's messages go to standard error.
    korvala::ui::installCoreLogging();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return korvala::widget::runWidgetsCommandLine(arguments, std::cin, std::cout, std::cerr);
}
