// korvala-widgets: the widget extension's entry point and its host layer.
#include <iostream>
#include <string>
#include <vector>

#include "korvala/widget/WidgetHost.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return korvala::widget::runWidgetsCommandLine(arguments, std::cin, std::cout, std::cerr);
}
