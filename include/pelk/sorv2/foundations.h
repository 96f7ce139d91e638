// Public interface of the foundations layer: includes every header of
// include/pelk/sorv2/foundations/.
#ifndef PELK_SORV2_FOUNDATIONS_H_
#define PELK_SORV2_FOUNDATIONS_H_

#endif  // PELK_SORV2_FOUNDATIONS_H_
