#pragma once
// Several navigation steps go on past a failing step of their own (a database call,
// a value that cannot be read): PassOver runs one such step and drops its failure.
#include <exception>

namespace MDI_Module {

template <class Step>
void PassOver(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace MDI_Module
