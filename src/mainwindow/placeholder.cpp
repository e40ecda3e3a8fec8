// The main window's library; its frame, command bars and views land here.
namespace MDI_Module {}
