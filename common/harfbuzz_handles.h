#pragma once
// HarfBuzz's objects held by std::unique_ptr (for the targets that link HarfBuzz: the window's font
// instances and the remote page's packer).

#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace ostinel {

/// Calls HarfBuzz's destroy function `Fn` on a handle.
template <auto Fn>
struct HbDeleter {
  template <class T>
  void operator()(T* p) const {
    Fn(p);
  }
};
/// An owned blob, face and subset input.
using HbBlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_destroy>>;
using HbFacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_destroy>>;
using HbInputPtr = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_destroy>>;

}  // namespace ostinel
