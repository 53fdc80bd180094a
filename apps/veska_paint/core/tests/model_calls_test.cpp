// The layered-image calls this program makes, held to the one interface imagecore
// declares: a change to any of these signatures stops this file compiling, before a caller
// quietly converts an argument (a placement number for a "below" flag, a size for a slot).
#include <type_traits>

#include "apps/imagecore/imagecore.hpp"

namespace model_calls_test {
namespace {

using namespace imagecore;

template <auto F, class Signature>
constexpr bool declared_as = std::is_same_v<decltype(F), Signature*>;

static_assert(declared_as<&doc_blank, Doc_Ptr(veska::Canvas_Host*, std::int64_t, std::int64_t, gpu::Canvas_Format,
                                              gpu::Color_Space)>);
static_assert(declared_as<&edit_begin, void(Document&, std::string_view, std::uint64_t)>, "edit_begin takes a merge key");
static_assert(declared_as<&edit_end, void(Document&)>);
static_assert(declared_as<&layer_make, std::optional<std::uint32_t>(Document&, Layer_Kind, std::string_view)>);
static_assert(declared_as<&layer_move, void(Document&, std::uint32_t, std::uint32_t, bool)>,
              "layer_move places by a target layer and a below flag");
static_assert(declared_as<&scratch, veska::Canvas(Document&, std::size_t, std::size_t)>,
              "scratch is asked by slot and nesting level");
static_assert(declared_as<&draw_span, void(Document&, std::int64_t, std::int64_t, std::uint32_t, veska::Canvas,
                                           std::size_t, const Rect&)>);
static_assert(declared_as<&xform_matrix, Matrix(const Rect&, std::array<float, 2>, std::array<float, 2>, float)>);
static_assert(std::is_same_v<Matrix, std::array<float, 9>>, "a full 3 × 3 matrix");
static_assert(declared_as<&undo, bool(Document&)>);
static_assert(declared_as<&redo, bool(Document&)>);
static_assert(declared_as<&clear_selection, bool(Document&, std::uint32_t, bool)>);
static_assert(declared_as<&fill_selection, bool(Document&, std::uint32_t, bool, std::array<float, 4>)>);
static_assert(declared_as<&composite_update, void(Document&)>);

}  // namespace

}  // namespace model_calls_test
