#pragma once
// The private keys of the roots the system made: its own root's and the self host's in the data
// folder, and the kit's in its state folder. Removing the product deletes them, so that nothing
// left on the machine can sign for either root again.

namespace veq {

// Deletes the keys, with the certificate files made from them, and the kit's state folder once
// nothing else is in it. Raises on a file that stays.
void DeletePrivateKeys();

}  // namespace veq
