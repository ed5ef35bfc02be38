// placeholder
namespace tessaro {}
