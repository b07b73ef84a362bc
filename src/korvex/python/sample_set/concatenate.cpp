// The module function concatenate: sample sets joined in order.
#include <vector>

#include "korvex/python/sample_set/classes.hpp"

namespace korvex::py::sample_set_binding {
namespace {

Result<Ref> concatenate_body(PyObject*, const BoundArgs& args) {
  std::vector<Ref> inputs;  // kept alive while their values are read
  // The first item that is not a SampleSet stops the loop, and its error is reported against the
  // sample_sets argument.
  auto read = for_each_item(args["sample_sets"], [&](PyObject* item) -> Result<void> {
    if (!PyObject_TypeCheck(item, sample_set_type())) return cannot_convert(item, "SampleSet");
    inputs.push_back(Ref::borrow(item));
    return {};
  });
  if (!read) return decorate_argument_error("sample_sets", std::move(read).error());
  if (inputs.empty()) return fail(ErrorKind::Value, "empty list is invalid");
  // A single input is rewrapped as it is: its core is copied into a new object that shares the
  // same metadata dict, so it keeps the times and metadata that the merging path drops.
  if (inputs.size() == 1) {
    const SampleSetValue& only = sample_set_of(inputs[0].get());
    return wrap_sample_set(only.core, only.metadata.get());
  }
  // The inputs' times and metadata are not merged: the result has none of either.
  Record record;
  Evaluation evaluation;
  // Records and evaluations are merged in input order, so sets of 3 and 2 samples give 5, with the
  // first set's samples first; a merge_record failure ends the call with no result.
  for (const Ref& input : inputs) {
    const SampleSet& next = sample_set_of(input.get()).core;
    KX_TRY(merge_record(record, *next.record));
    merge_evaluation(evaluation, *next.evaluation);
  }
  // The merged result gets a new empty metadata dict and empty times.
  KX_TRY_ASSIGN(metadata, new_dict());
  return wrap_sample_set(SampleSet{share(std::move(record)), share(std::move(evaluation)), {}},
                         std::move(metadata));
}

const Callable kConcatenate{
    Signature("concatenate(sample_sets)", "concatenate()",
              "Joins sample sets: samples, counts, energies, objectives, "
              "violations, values and penalties are appended in order.\n\n"
              "Parameters\n----------\n"
              "sample_sets : sequence of SampleSet\n"
              "    The sample sets, at least one.\n\n"
              "Returns\n-------\nSampleSet\n\n"
              "Raises\n------\n"
              "TypeError\n    If `sample_sets` is no sequence of SampleSet objects.\n"
              "ValueError\n    If it is empty, or the records cannot be joined."),
    concatenate_body};
KX_REGISTER_FUNCTION(kConcatenate);

}  // namespace

}  // namespace korvex::py::sample_set_binding
