setInterval(() => {}, 1000);  // a host that never ends
