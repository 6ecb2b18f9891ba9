return { text = [[
syntax = "proto3";
package demo;
message Login {
  string account = 1;
  string version = 2;
}
]] }
