// Shared front-end code lives beside this file.
