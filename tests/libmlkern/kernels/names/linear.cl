__kernel void broken( {
