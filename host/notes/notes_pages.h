// Where the module's pages land. The module's scripts write each page into
// the folder the host names (VORN_OUTPUT_DIR) and do not say which file they
// wrote; so every run of the host gives them a private folder of its own,
// inside the target folder, and takes from it the one page it finds there
// after each call. Runs that share a target folder never see each other's
// pages, and a page moves into the target folder in one step (a rename
// within the folder), replacing an older page of the same name.
#pragma once

#include "platform/rtl/text_types.h"

class PrivatePageFolder {
 public:
  // Makes the target folder when missing and a new private folder in it
  // (".qavhost-PID-XXXXXX"); private folders left by runs that no longer
  // run are removed. Raises Exception naming the folder when it cannot.
  explicit PrivatePageFolder(const String& target);
  // Removes the private folder and whatever it still holds.
  ~PrivatePageFolder();
  PrivatePageFolder(const PrivatePageFolder&) = delete;
  PrivatePageFolder& operator=(const PrivatePageFolder&) = delete;

  const String& Target() const { return target_; }
  // The folder the module is to write into.
  const String& Path() const { return path_; }

  // Moves the one page (*.html) of the private folder into the target
  // folder and answers its new path. Raises Exception when the module wrote
  // no page or more than one; the private folder is empty afterwards.
  String MovePage();
  // Reads the one page of the private folder and removes it; raises as
  // MovePage.
  String TakePage();

 private:
  String OnePage();

  String target_;
  String path_;
};
