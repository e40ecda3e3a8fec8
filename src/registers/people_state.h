#pragma once
// Which person the people views work on, shared by the owner's record view, the people
// view and the certifications window for the whole run of the program. Whether the
// person shown has unsaved edits is MDI_Module::Nav().BuddyInfoChanged.
#include <QString>
#include <cstdint>

namespace People {

// USERINFO.USERTYPE of each kind of person.
enum UserTypeCode : std::uint8_t { kOwner = 1, kCaptain = 2, kCrew = 3, kBuddy = 4 };

// The kind of the people list pressed last (kCaptain, kCrew, kBuddy); kOwner while the
// owner's record view is shown. CurrentPersonTag goes with it: "CAPTAIN", "CREW" or
// "BUDDY".
inline std::uint8_t CurrentPersonKind = 0;
inline QString CurrentPersonTag;

// The USERID whose record the people view shows (0: nobody); the certifications window
// lists and adds the cards of this person, 0 being the log owner.
inline std::int32_t SelectedPersonID = 0;

}  // namespace People
