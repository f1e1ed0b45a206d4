/*
 * Lists the Secret Service store first and the key file store second, both over the config folder;
 * the list is empty when that folder cannot be found.
 */
#include <cstdlib>

#include "platform/app_folders.h"
#include "platform/user_key_store.h"

namespace solvanexus {

std::vector<std::unique_ptr<UserKeyStore>> DefaultUserKeyStores() {
  std::vector<std::unique_ptr<UserKeyStore>> stores;
  if (auto folder = AppConfigFolder(std::getenv)) {
    stores.push_back(MakeSecretServiceStore(*folder));
    stores.push_back(MakeKeyFileStore(*folder));
  }
  return stores;
}

}  // namespace solvanexus
