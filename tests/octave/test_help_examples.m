function test_help_examples()
% TEST_HELP_EXAMPLES: every example in every help text of the toolbox runs
% without error, each in a workspace of its own, and `help ldlbox` shows the
% overview page listing every function of the toolbox.
  % The toolbox folder, and in an installed package also the folder of
  % the compiled modules, which holds their help files.
  dirs = unique({fileparts(which('ldlbox_analyse')), fileparts(which('permfill'))});
  assert(all(~cellfun(@isempty, dirs)), 'the toolbox is not on the path');
  files = [];
  for d = dirs
    f = dir(fullfile(d{1}, '*.m'));
    [f.folder] = deal(d{1});
    files = [files; f(:)]; %#ok<AGROW>
  end
  ran = 0;
  for k = 1:numel(files)
    name = files(k).name(1:end-2);
    code = example_of(fullfile(files(k).folder, files(k).name));
    if isempty(code)
      continue;
    end
    try
      run_example(code);
    catch err
      error('the example of %s fails: %s', name, err.message);
    end
    ran = ran + 1;
  end
  assert(ran >= 12, sprintf('only %d examples found', ran));

  % The overview page names every function and module of the toolbox.
  txt = evalc('help ldlbox');
  for k = 1:numel(files)
    name = files(k).name(1:end-2);
    if strcmp(name, 'ldlbox')
      continue;
    end
    assert(~isempty(regexp(txt, ['\<' name '\>'], 'once')), sprintf('help ldlbox does not list %s', name));
  end
end

function code = example_of(file)
% The lines of the help text's Example section, without their comment
% marks: from the line "Example" up to a blank comment line or "See also".
% The help text is the first block of comment lines of the file.
  lines = strsplit(fileread(file), "\n");
  code = '';
  started = false;
  inside = false;
  for i = 1:numel(lines)
    line = lines{i};
    if isempty(line) || line(1) ~= '%'
      if started
        break;                          % the help block has ended
      end
      continue;
    end
    started = true;
    body = line(2:end);
    if ~inside
      inside = ~isempty(regexp(body, '^\s*Examples?:?\s*$', 'once'));
      continue;
    end
    if ~isempty(regexp(body, '^\s*$', 'once')) || ~isempty(regexp(body, '^\s*See also', 'once'))
      break;
    end
    code = [code body "\n"]; %#ok<AGROW>
  end
end

function run_example(code__)
% Runs the code in this function's own workspace (nothing else defined),
% its printed output captured.
  evalc(code__);
end
