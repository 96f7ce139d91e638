// Public interface of the module layer: includes every header of
// include/pelk/sorv2/module/.
#ifndef PELK_SORV2_MODULE_H_
#define PELK_SORV2_MODULE_H_

#endif  // PELK_SORV2_MODULE_H_
