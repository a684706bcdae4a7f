// The base of every object of the world that lives outside the chunk grid and carries an
// identity of its own.
#pragma once

#include <string>

#include "platform/core/component.h"

class Entity : public Component {
 public:
  ~Entity() override = 0;

  // A GUID in its hyphenated text form; empty until the first Initialize().
  const std::string& Id() const { return _id; }
  void SetId(std::string id) { _id = std::move(id); }

  // Gives the entity a new, unique id.
  virtual void Initialize();

 private:
  std::string _id;
};
