document.getElementById("app").textContent = "Training";
