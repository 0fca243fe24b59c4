"use strict";
// How both pages make their elements: attributes set as values and children
// added as text nodes, so that nothing a program or a team wrote is ever
// read as markup. Each page carries this file and its own script after it
// as one script element.
function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {}))
    if (value !== undefined && value !== null && value !== false) node.setAttribute(key, value === true ? "" : value);
  for (const child of children)
    if (child !== null && child !== undefined) node.append(typeof child === "string" ? document.createTextNode(child) : child);
  return node;
}
