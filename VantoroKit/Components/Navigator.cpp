#include "VantoroKit/Components/Navigator.h"

#include <utility>

void Navigator::setPlace(Place p) {
  place_ = p;
  changed(Field::place);
}

void Navigator::setPath(std::vector<Tool> path) {
  path_ = std::move(path);
  changed(Field::path);
}

void Navigator::open(Tool tool) {
  setPlace(tool.place());
  if (tool == Tool::smart)
    setPath({});
  else
    setPath({tool});
}
