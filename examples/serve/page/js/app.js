// Reports what of the page arrived, and shows the greeting fetched from
// data/greeting.json.
"use strict";

function report(id, text) {
  const element = document.getElementById(id);
  element.textContent = text;
  element.classList.add("ok");
}

function checkImage(image) {
  if (image.complete && image.naturalWidth > 0) {
    report("image-check", "loaded");
  } else {
    image.addEventListener("load", () => report("image-check", "loaded"), { once: true });
  }
}

async function showGreeting() {
  const greeting = document.getElementById("greeting");
  try {
    const response = await fetch("data/greeting.json");
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const data = await response.json();
    greeting.textContent = data.message;
    report("data-check", "fetched");
  } catch (error) {
    greeting.textContent = `No greeting: ${error.message}`;
  }
}

report("script-check", "ran");
const marker = getComputedStyle(document.documentElement).getPropertyValue("--stylesheet");
if (marker.trim() === "loaded") report("stylesheet-check", "applied");
checkImage(document.querySelector(".logo"));
showGreeting();
