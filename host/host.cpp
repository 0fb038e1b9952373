// The host library's anchor; its modules live beside this file.
namespace vorn::host {}
