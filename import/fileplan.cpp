/*
 * Collects, by filtering and in their stored order, the file arguments of a tool step and the tool
 * steps of a plan.
 */
#include "import/fileplan.h"

QStringList fileplan::RunTool::files() const
{
    QStringList paths;
    for (const ToolArgument& argument : arguments)
        if (argument.kind == ToolArgument::Kind::File)
            paths << argument.text;
    return paths;
}

std::vector<fileplan::RunTool> FilePlan::tools() const
{
    std::vector<fileplan::RunTool> found;
    for (const fileplan::Step& step : steps)
        if (const auto* tool = std::get_if<fileplan::RunTool>(&step))
            found.push_back(*tool);
    return found;
}
