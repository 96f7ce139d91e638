// Public interface of the storage layer: includes every header of
// include/pelk/sorv2/storage/.
#ifndef PELK_SORV2_STORAGE_H_
#define PELK_SORV2_STORAGE_H_

#endif  // PELK_SORV2_STORAGE_H_
